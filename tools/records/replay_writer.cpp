/*
 * Serialises a replay into a byte vector: a fixed 80-byte header, then the events in order. Word
 * and Float append every number low byte first, whatever the host's byte order.
 */
#include "records/replay_writer.h"

#include <cstring>

namespace rec {

namespace {

void Word(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Float(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Word(out, v);
}

}  // namespace

std::vector<uint8_t> ReplayBytes(const ReplayFile& file) {
  std::vector<uint8_t> out;
  Word(out, file.version);
  char name[64] = {};
  // The copy stops at 63 characters and the array starts zeroed, so a terminator remains even for
  // a longer name.
  std::strncpy(name, file.name.c_str(), sizeof name - 1);
  out.insert(out.end(), name, name + sizeof name);
  Word(out, file.universeFlag);
  Word(out, file.worldKey);
  // An override changes only this number; all events are still written below.
  Word(out,
       file.countOverride >= 0 ? static_cast<uint32_t>(file.countOverride) : static_cast<uint32_t>(file.events.size()));
  for (const ReplayEvent& e : file.events) {
    Float(out, e.time);
    Word(out, e.buttons);
    for (float f : e.motion) Float(out, f);
    for (float f : e.sticks) Float(out, f);
    for (float f : e.pointer) Float(out, f);
    Word(out, static_cast<uint32_t>(e.pointCount));
    // Short point lists are padded with zeros and extra values ignored, keeping the block at 1152
    // bytes.
    if (e.pointCount > 0)
      for (uint32_t i = 0; i < kReplayPointFloats; ++i) Float(out, i < e.points.size() ? e.points[i] : 0.0f);
  }
  return out;
}

}  // namespace rec
