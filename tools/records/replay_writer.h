// Replay recordings (".rec"), for fixtures: version, 64-byte session name,
// universe flag, world key, event count, then the events (little-endian).
// An event is f32 time, u32 buttons, 3 motion vectors, 2 stick vectors, the
// pointer vector, i32 point count (84 bytes), then, when the count is above
// 0, three point blocks of 48, 32 and 16 vectors (1236 bytes in all).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rec {

constexpr uint32_t kReplayPointFloats = (48 + 32 + 16) * 3;

struct ReplayEvent {
  float time = 0;
  uint32_t buttons = 0;
  std::array<float, 9> motion{};
  std::array<float, 6> sticks{};
  std::array<float, 3> pointer{};
  int32_t pointCount = 0;
  std::vector<float> points;  // kReplayPointFloats values, written when pointCount > 0
};

struct ReplayFile {
  uint32_t version = 1;
  std::string name = "unnamed";  // at most 63 characters are kept with a terminator
  uint32_t universeFlag = 0;
  uint32_t worldKey = 0;
  std::vector<ReplayEvent> events;
  int64_t countOverride = -1;  // the event count written; -1: the events' number
};

std::vector<uint8_t> ReplayBytes(const ReplayFile& file);

}  // namespace rec
