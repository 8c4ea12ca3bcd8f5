// A writer of one-track lists in the stored track-list format, written
// field by field from the format's table (shared by the event tests).
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace evetest {

constexpr uint8_t kM1 = rec::kModeNotIn23;
constexpr uint8_t kM3 = rec::kModeNotIn3;

// A list of one track: the header of version v (list flags, 10 frames per
// second), the track record up to its events; the caller writes the events,
// then End() closes the track and the list.
struct ListWriter {
  rec::Writer w;
  uint32_t v;
  ListWriter(uint32_t version, uint32_t listFlags, uint8_t kind, uint16_t count, uint32_t keyFlags = 0,
             uint16_t trackFlags = 0, uint8_t channel = 255)
      : v(version) {
    if (v > 0) w.U32(0xFFFFFFFFu).U32(v);
    w.U32(1).U32(listFlags);
    if (v >= 4) w.U8(10);
    if (v >= 18) w.U32(0, kM1);
    if (v >= 15) w.U32(0, kM1);
    if (v >= 17) w.Bytes(std::vector<uint8_t>(64, 0), kM1).U32(0, kM1);
    if (v >= 17) w.U32(0, kM3).F32(0.0f, kM3);
    if (v >= 25) {
      w.U16(0).U16(0, kM3);
    } else {
      w.U32(0);
      if (v >= 19) w.U16(0);
    }
    w.U16(count);
    if (v < 16)
      w.U16(kind);
    else
      w.U8(kind);
    if (v >= 16 && v <= 24) w.U8(0);
    w.U16(trackFlags).U8(channel).U8(0).U32(0).U32(0).U32(keyFlags);
  }
  // Base event: flags, then the frames to the next key.
  ListWriter& Key(uint16_t flags, uint16_t delay) {
    w.U16(flags).U16(delay);
    return *this;
  }
  // Closes the track; `tail` words follow the evaluator size (the default
  // objects of a list with flag 0x20).
  std::vector<uint8_t> End(const std::vector<uint32_t>& tail = {}) {
    w.U16(0, kM3).U8(0, kM3).U8(0, kM3).Bytes(std::vector<uint8_t>(24, 0), kM3);
    if (v >= 3) w.U32(0, kM3);
    if (v >= 20) w.U32(0, kM1).U32(0);
    for (uint32_t word : tail) w.U32(word);
    return w.take();
  }
};

}  // namespace evetest
