// Where the remote-pad library writes each field of a KPADStatus, and
// readers for them. The record has no further structure here: writers and
// readers go through these offsets.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/remotepad/remote_pad_library.h"

namespace remotepad::kpad {

// Byte offsets of the fields in a KPADStatus.
constexpr std::size_t kHold = 0;             // u32
constexpr std::size_t kAcc = 12;             // 3 x f32
constexpr std::size_t kPos = 32;             // 2 x f32
constexpr std::size_t kHorizon = 52;         // 2 x f32
constexpr std::size_t kDist = 72;            // f32
constexpr std::size_t kDpdValid = 94;        // i8
constexpr std::size_t kDataFormat = 95;      // u8
constexpr std::size_t kExStick = 96;         // 2 x f32
constexpr std::size_t kExAcc = 104;          // 3 x f32
// The MotionPlus part, 15 floats from byte 176: angular speed (3), angle (3),
// then a 3 x 3 direction matrix.
constexpr std::size_t kMplsSpeed = 176;      // 3 x f32
constexpr std::size_t kMplsAngle = 188;      // 3 x f32

inline u32 u32_Hold(const KPADStatus& s) {
  u32 v;
  std::memcpy(&v, reinterpret_cast<const u8*>(&s) + kHold, sizeof(v));
  return v;
}
inline f32 f32_At(const KPADStatus& s, std::size_t offset) {
  f32 v;
  std::memcpy(&v, reinterpret_cast<const u8*>(&s) + offset, sizeof(v));
  return v;
}
inline u8 u8_At(const KPADStatus& s, std::size_t offset) { return reinterpret_cast<const u8*>(&s)[offset]; }

inline void PutBytes(KPADStatus& s, std::size_t offset, const void* value, std::size_t size) {
  std::memcpy(reinterpret_cast<u8*>(&s) + offset, value, size);
}
inline void PutF32(KPADStatus& s, std::size_t offset, f32 value) { PutBytes(s, offset, &value, sizeof(value)); }

}  // namespace remotepad::kpad
