// The UI library's integer and float names, and the limits its checks use.
// The library stands on the C++ library alone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velum {

using UInt8 = std::uint8_t;
using Int8 = std::int8_t;
using UInt16 = std::uint16_t;
using Int16 = std::int16_t;
using UInt32 = std::uint32_t;
using Int32 = std::int32_t;
using UInt64 = std::uint64_t;
using Float32 = float;

// The library's 16-bit character (the wide strings hold these).
using WChar = char16_t;

constexpr Int32 VELUM_MIN_INT16 = -32768;
constexpr Int32 VELUM_MAX_INT16 = 32767;
constexpr Int32 VELUM_MIN_UINT8 = 0;
constexpr Int32 VELUM_MAX_UINT8 = 255;

}  // namespace velum
