// The movie library's containers over the allocation stub: a growable array
// and counted copy-on-write strings of 8-bit or UTF-16 characters.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/sys/types.h"
#include "tove/chunk/assert_hook.h"
#include "tove/lib/tove_memory.h"

namespace tove {

// A growable array whose storage comes from the stub on behalf of its
// player. Growing takes the larger of the size asked and the old capacity
// plus half of it; Reserve takes exactly the size asked. A failed
// allocation leaves the array as it was (PushBack then answers false).
template <class T>
class Array {
 public:
  explicit Array(DefaultContainerInterface memory = DefaultContainerInterface()) : m_Memory(memory) {}
  ~Array() {
    Clear();
    DefaultContainerInterface::Free(mp_Data);
  }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;

  u32 Size() const { return mu32_Size; }
  u32 Capacity() const { return mu32_Capacity; }
  bool IsEmpty() const { return mu32_Size == 0; }
  T& operator[](u32 i) { return mp_Data[i]; }
  const T& operator[](u32 i) const { return mp_Data[i]; }
  T& Back() { return mp_Data[mu32_Size - 1]; }
  T* begin() { return mp_Data; }
  T* end() { return mp_Data + mu32_Size; }
  const T* begin() const { return mp_Data; }
  const T* end() const { return mp_Data + mu32_Size; }

  bool Reserve(u32 capacity) { return capacity <= mu32_Capacity || b_Reallocate(capacity); }
  bool PushBack(T value) {
    if (mu32_Size == mu32_Capacity) {
      const u32 grown = mu32_Capacity + mu32_Capacity / 2;
      if (!b_Reallocate(grown > mu32_Size + 1 ? grown : mu32_Size + 1)) return false;
    }
    new (mp_Data + mu32_Size) T(std::move(value));
    ++mu32_Size;
    return true;
  }
  void PopBack() { mp_Data[--mu32_Size].~T(); }
  void Erase(u32 index) {
    for (u32 i = index + 1; i < mu32_Size; ++i) mp_Data[i - 1] = std::move(mp_Data[i]);
    PopBack();
  }
  void Clear() {
    while (mu32_Size > 0) PopBack();
  }

 private:
  bool b_Reallocate(u32 capacity) {
    T* data = static_cast<T*>(m_Memory.Allocate(capacity * static_cast<u32>(sizeof(T)), TOVE_SOURCE_LOCATION));
    if (data == nullptr) return false;
    for (u32 i = 0; i < mu32_Size; ++i) {
      new (data + i) T(std::move(mp_Data[i]));
      mp_Data[i].~T();
    }
    DefaultContainerInterface::Free(mp_Data);
    mp_Data = data;
    mu32_Capacity = capacity;
    return true;
  }

  DefaultContainerInterface m_Memory;
  T* mp_Data = nullptr;
  u32 mu32_Size = 0;
  u32 mu32_Capacity = 0;
};

// A counted copy-on-write string: copies share one block (an atomic count,
// the length, the capacity and the characters with a terminating 0); a
// write to a shared block copies it first; the last release frees it.
template <class Char>
class BasicString {
 public:
  explicit BasicString(DefaultContainerInterface memory = DefaultContainerInterface()) : m_Memory(memory) {}
  BasicString(const Char* text, DefaultContainerInterface memory = DefaultContainerInterface()) : m_Memory(memory) {
    Assign(text, Length(text));
  }
  BasicString(const BasicString& other) : m_Memory(other.m_Memory), mp_Block(other.mp_Block) {
    if (mp_Block != nullptr) mp_Block->count.fetch_add(1);
  }
  BasicString& operator=(const BasicString& other) {
    BasicString copy(other);
    std::swap(mp_Block, copy.mp_Block);
    std::swap(m_Memory, copy.m_Memory);
    return *this;
  }
  ~BasicString() { Release(); }

  u32 GetLength() const { return mp_Block != nullptr ? mp_Block->length : 0; }
  const Char* c_str() const { return mp_Block != nullptr ? mp_Block->Chars() : &kEmpty; }
  Char operator[](u32 i) const { return c_str()[i]; }
  // Whether another string shares the block (for tests and callers that
  // want to know a write will copy).
  bool b_IsShared() const { return mp_Block != nullptr && mp_Block->count.load() > 1; }

  // Replaces the text; false (and no change) when the stub gave no memory.
  bool Assign(const Char* text, u32 length) {
    Block* block = p_NewBlock(length);
    if (block == nullptr) return false;
    for (u32 i = 0; i < length; ++i) block->Chars()[i] = text[i];
    block->Chars()[length] = 0;
    block->length = length;
    Release();
    mp_Block = block;
    return true;
  }
  bool Append(const Char* text, u32 length) {
    const u32 old = GetLength();
    if (!b_MakeUnique(old + length)) return false;
    for (u32 i = 0; i < length; ++i) mp_Block->Chars()[old + i] = text[i];
    mp_Block->length = old + length;
    mp_Block->Chars()[old + length] = 0;
    return true;
  }
  bool SetChar(u32 index, Char c) {
    if (index >= GetLength() || !b_MakeUnique(GetLength())) return false;
    mp_Block->Chars()[index] = c;
    return true;
  }

  bool operator==(const BasicString& other) const {
    if (GetLength() != other.GetLength()) return false;
    for (u32 i = 0; i < GetLength(); ++i) {
      if (c_str()[i] != other.c_str()[i]) return false;
    }
    return true;
  }

  static u32 Length(const Char* text) {
    u32 n = 0;
    while (text != nullptr && text[n] != 0) ++n;
    return n;
  }

 private:
  struct Block {
    std::atomic<i32> count{1};
    u32 length = 0;
    u32 capacity = 0;
    Char* Chars() { return reinterpret_cast<Char*>(this + 1); }
  };
  static constexpr Char kEmpty = 0;

  Block* p_NewBlock(u32 capacity) const {
    void* memory =
        m_Memory.Allocate(static_cast<u32>(sizeof(Block) + (capacity + 1) * sizeof(Char)), TOVE_SOURCE_LOCATION);
    if (memory == nullptr) return nullptr;
    Block* block = new (memory) Block();
    block->capacity = capacity;
    return block;
  }
  // Gives this string a block of its own with room for `capacity`.
  bool b_MakeUnique(u32 capacity) {
    if (mp_Block != nullptr && mp_Block->count.load() == 1 && mp_Block->capacity >= capacity) return true;
    Block* block = p_NewBlock(capacity);
    if (block == nullptr) return false;
    const u32 length = GetLength();
    for (u32 i = 0; i <= length; ++i) block->Chars()[i] = c_str()[i];
    block->length = length;
    Release();
    mp_Block = block;
    return true;
  }
  void Release() {
    Block* block = std::exchange(mp_Block, nullptr);
    if (block == nullptr) return;
    const i32 result = block->count.fetch_sub(1) - 1;
    if (result < 0) {
      // Released more often than shared: someone else freed it already.
      ToveWisp::ReportAssert("result >= 0", "", "string", __LINE__);
      return;
    }
    if (result == 0) {
      block->~Block();
      DefaultContainerInterface::Free(block);
    }
  }

  DefaultContainerInterface m_Memory;
  Block* mp_Block = nullptr;
};

using String = BasicString<char>;
using String16 = BasicString<char16_t>;

// UTF-16 to 8-bit keeps the low byte of each code unit; 8-bit to UTF-16
// widens each byte.
String ToString8(const String16& text, DefaultContainerInterface memory = DefaultContainerInterface());
String16 ToString16(const String& text, DefaultContainerInterface memory = DefaultContainerInterface());
// The decimal text of an unsigned number.
String StringFromUnsigned(u32 value, DefaultContainerInterface memory = DefaultContainerInterface());

}  // namespace tove
