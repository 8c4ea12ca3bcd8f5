// The stored script trigger: a signal (procedure-list key, 64-byte procedure
// name, target object key, script rank), then the stock handed to the
// procedure, written without its header: 5 u32 words, 5 f32, 5 u32 object
// keys, 15 f32 reals (196 bytes in all).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "records/record_writer.h"

namespace scrasm {

struct TriggerValues {
  uint32_t procListKey = 0;
  std::string procName;
  uint32_t objectKey = 0;
  uint32_t rank = 0;
  std::array<uint32_t, 5> words = {};
  std::array<float, 5> floats = {};
  std::array<uint32_t, 5> objects = {};
  std::array<float, 15> reals = {};
};

inline constexpr uint32_t kTriggerStoredBytes = 196;

void WriteTrigger(rec::Writer& w, const TriggerValues& t);

}  // namespace scrasm
