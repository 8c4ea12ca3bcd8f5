// The sound bank record (".skm", engine type 22) as the engine reads it:
// versions 1 to 3 (the older layout) and 4 and later, with every condition
// kind and positioning modes 0 to 6. See the loader, sound/modifiers/
// snk_load.cpp, for the layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_writer.h"

namespace sndw {

// A stored script trigger: its signal, then a stock without header.
struct SnkTrigger {
  uint32_t listKey = 0;
  std::string procedure;
  uint32_t objectKey = 0;
  uint32_t rank = 0;
  uint32_t words[5] = {};
};

struct SnkCondition {
  uint8_t kind = 0;
  uint8_t negate = 0;
  uint8_t repeatMode = 0;
  uint8_t retrigger = 0;  // start side only
  uint32_t parameter = 0;  // kinds 1 (zone number) and 7 (category)
  uint32_t source = 0;     // kind 1
  SnkTrigger condition;    // kind 2
  bool hasTrigger = false;  // the start or stop trigger
  SnkTrigger trigger;
  float delay = 0.0f;
};

struct SnkGroup {
  uint32_t channel = 0;
  std::vector<uint32_t> sources;
  std::vector<uint32_t> weights;
};

struct SnkValues {
  uint32_t version = 12;
  uint32_t control = 0xF;
  uint32_t tableKey = 0;
  uint32_t soundKey = 0;
  uint32_t soundKind = 0;  // 1, 2, 3, 5, 6, 7: the sound; others the table
  SnkCondition start;
  uint16_t maxPlayCount = 0;
  uint16_t stopMaxCount = 0;
  SnkCondition stop;
  uint16_t positionMode = 0;
  uint16_t positionFlags = 0;  // version 12 and later
  uint32_t positionSource = 0xFFFFFFFFu;
  uint32_t positionBone = 0xFFFFFFFFu;
  uint32_t maxSimultaneous = 1;  // version 5 and later
  // Modes 3 to 5: {source, value} pairs; mode 6: groups (version 6 and later).
  std::vector<uint32_t> sources;
  std::vector<uint32_t> values;
  std::vector<SnkGroup> groups;
};

// Appends the whole record (common header first). The older layout keeps
// only what it can: a zone start and stop (sources and zones as 16 bits),
// their negates and positioning mode 1.
void WriteSnk(rec::Writer& w, const SnkValues& v);

}  // namespace sndw
