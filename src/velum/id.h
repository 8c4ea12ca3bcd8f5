// Ids of named UI objects: the standard CRC-32 of the name's bytes
// (reflected polynomial 0xEDB88320, register started with all bits set,
// result inverted). 0 is the invalid id; the empty name has id 0.
#pragma once

#include "velum/basicstring.h"

namespace velum {

class Id {
 public:
  constexpr Id() = default;
  constexpr explicit Id(UInt32 value) : m_value(value) {}
  // The id of a zero-terminated name (reports "str" for null and gives 0).
  explicit Id(const char* str);
  explicit Id(const String& str);

  static UInt32 Compute(const char* str);
  static UInt32 Compute(const char* bytes, std::size_t length);

  constexpr bool IsValid() const { return m_value != 0; }
  constexpr UInt32 GetValue() const { return m_value; }
  constexpr operator UInt32() const { return m_value; }

 private:
  UInt32 m_value = 0;
};

}  // namespace velum
