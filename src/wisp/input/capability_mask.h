// What a pad offers: 29 bytes. Bytes 0-21 one entry per button (bit 0 the
// button is offered, bit 1 a second per-button attribute); bytes 22-23 the
// two sticks; bytes 24-25 the two motion vectors; byte 26 the pointer; byte
// 27 a further feature; byte 28 the analog value. A controller scheme's used
// map has the same layout (its sticks at 22 + stick).
#pragma once

#include <cstring>

#include "platform/sys/types.h"

namespace Wisp::Input {

struct CapabilityMask {
  static constexpr u32 kButtons = 22;
  static constexpr u32 kSize = 29;
  static constexpr u32 kFirstPair = 22;
  static constexpr u32 kSecondPair = 24;
  static constexpr u32 kPointer = 26;
  static constexpr u32 kAnalog = 28;

  u8 au8_Bytes[kSize] = {};

  void Clear() { std::memset(au8_Bytes, 0, sizeof au8_Bytes); }
  void FillAll() {
    std::memset(au8_Bytes, 3, kButtons);
    std::memset(au8_Bytes + kButtons, 1, kSize - kButtons);
  }
  void FillButtons(bool attribute0, bool attribute1) {
    std::memset(au8_Bytes, (attribute0 ? 1 : 0) | (attribute1 ? 2 : 0), kButtons);
  }
  void SetButtonOffered(u32 index, bool on) { SetBit(index, 1, on); }
  void SetButtonAttribute(u32 index, bool on) { SetBit(index, 2, on); }
  bool IsButtonOffered(u32 index) const { return index < kButtons && (au8_Bytes[index] & 1) != 0; }
  void SetFirstPairFeature(u32 index, bool on) {
    if (index < 2) au8_Bytes[kFirstPair + index] = on ? 1 : 0;
  }
  void SetSecondPairFeature(u32 index, bool on) {
    if (index < 2) au8_Bytes[kSecondPair + index] = on ? 1 : 0;
  }
  void SetFirstPair(bool on) { au8_Bytes[kFirstPair] = au8_Bytes[kFirstPair + 1] = on ? 1 : 0; }
  void SetSecondPair(bool on) { au8_Bytes[kSecondPair] = au8_Bytes[kSecondPair + 1] = on ? 1 : 0; }
  void SetFeature26(u8 value) { au8_Bytes[26] = value; }
  void SetFeature27(u8 value) { au8_Bytes[27] = value; }
  void SetFeature28(u8 value) { au8_Bytes[28] = value; }
  u8 operator[](u32 i) const { return au8_Bytes[i]; }
  bool operator==(const CapabilityMask& other) const { return std::memcmp(au8_Bytes, other.au8_Bytes, kSize) == 0; }

 private:
  void SetBit(u32 index, u8 bit, bool on) {
    if (index >= kButtons) return;
    au8_Bytes[index] = static_cast<u8>(on ? (au8_Bytes[index] | bit) : (au8_Bytes[index] & ~bit));
  }
};
static_assert(sizeof(CapabilityMask) == 29);

}  // namespace Wisp::Input
