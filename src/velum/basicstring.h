// The library's strings: a zero-terminated buffer of narrow (char) or 16-bit
// (WChar) characters allocated through the memory hooks. An assignment that
// cannot get memory answers false and leaves the string empty.
#pragma once

#include "velum/memory.h"

namespace velum {

// Owns its buffer alone. An empty string has no buffer and length 0, and c_str covers that case.
template <class C>
class BasicString {
 public:
  BasicString() = default;
  explicit BasicString(const C* text) { Assign(text); }
  BasicString(const BasicString& other) { Assign(other.c_str(), other.m_length); }
  BasicString& operator=(const BasicString& other) {
    if (this != &other) Assign(other.c_str(), other.m_length);
    return *this;
  }
  BasicString(BasicString&& other) noexcept : m_buffer(other.m_buffer), m_length(other.m_length) {
    // The source is left empty, so its destructor does not free the buffer that moved.
    other.m_buffer = nullptr;
    other.m_length = 0;
  }
  BasicString& operator=(BasicString&& other) noexcept {
    if (this != &other) {
      Clear();
      m_buffer = other.m_buffer;
      m_length = other.m_length;
      other.m_buffer = nullptr;
      other.m_length = 0;
    }
    return *this;
  }
  ~BasicString() { Clear(); }

  static std::size_t Length(const C* text) {
    std::size_t n = 0;
    // Null counts as length 0, so a string made from null is empty.
    if (text != nullptr)
      while (text[n] != 0) ++n;
    return n;
  }

  bool Assign(const C* text) { return Assign(text, Length(text)); }
  bool Assign(const C* text, std::size_t length) {
    if (text != nullptr && length > 0 && text == m_buffer) return true;
    C* fresh = nullptr;
    if (length > 0) {
      // One character more for the closing zero: five characters of WString take 12 bytes.
      fresh = static_cast<C*>(Alloc((length + 1) * sizeof(C)));
      if (fresh == nullptr) {
        // The old text goes too, so a failed assignment cannot be taken for a successful one.
        Clear();
        return false;
      }
      for (std::size_t i = 0; i < length; ++i) fresh[i] = text[i];
      fresh[length] = 0;
    }
    // The old buffer is freed only after the copy, since the text may point into it.
    Clear();
    m_buffer = fresh;
    m_length = length;
    return true;
  }

  void Clear() {
    Free(m_buffer);
    m_buffer = nullptr;
    m_length = 0;
  }

  const C* c_str() const {
    // Stands in for the missing buffer, so callers get a terminated text and never null.
    static constexpr C kEmpty[1] = {0};
    return m_buffer != nullptr ? m_buffer : kEmpty;
  }
  std::size_t size() const { return m_length; }
  bool empty() const { return m_length == 0; }
  // No range check: the index must be below size(), and an empty string has no buffer to read.
  C operator[](std::size_t i) const { return m_buffer[i]; }

  bool operator==(const BasicString& other) const {
    // Lengths first: equal lengths keep the loop inside both buffers.
    if (m_length != other.m_length) return false;
    for (std::size_t i = 0; i < m_length; ++i)
      if (m_buffer[i] != other.m_buffer[i]) return false;
    return true;
  }
  bool operator!=(const BasicString& other) const { return !(*this == other); }

 private:
  C* m_buffer = nullptr;
  std::size_t m_length = 0;
};

using String = BasicString<char>;
using WString = BasicString<WChar>;

}  // namespace velum
