// Writers of the actions modifier's stored forms: the ".aci" record (data
// versions 0 and 1), the action-kit entry's reference table, and action
// entries with their items and transitions (the 0xC0 0xDE header of
// versions 1 to 3, and the headerless version 0), each field in its stored
// order.
#pragma once

#include <cstdint>
#include <vector>

#include "bigfile/bigfile_writer.h"
#include "records/record_writer.h"

namespace animtool {

constexpr uint16_t kActEngineType = 15;
constexpr uint32_t kActKitSlots = 512;

// The ".aci" record after the common header: kit key, the morph-kit key
// (version 1 and up), the skeleton rank.
struct AciValues {
  uint32_t control = 0xF;
  uint16_t version = 1;
  uint32_t kitKey = 0;
  uint32_t morphKitKey = 0;
  uint32_t skeletonRank = 0;
};
void WriteAci(rec::Writer& w, const AciValues& v);

// A kit's references: slot i holds actions[i] (0: empty). Exactly 512
// references unless `count` asks for another number (short tables for
// tests of the reader).
std::vector<bfw::Ref> KitRefs(const std::vector<uint32_t>& actions, uint32_t count = kActKitSlots);

struct TransitionValues {
  int16_t target = 0;
  int16_t via = -1;
  uint8_t blend = 0;
  uint8_t flags = 0;
  int16_t extra = 0;  // version 0 only
};
struct ItemValues {
  uint32_t listKey = 0;
  std::vector<TransitionValues> transitions;
  uint16_t custom = 0;
  uint8_t repeat = 1;
  uint8_t blend = 0;
  uint8_t magicBox = 0;
  float frequency = 1.0f;  // version 0 stores it as a percentage byte
};
struct ActionValues {
  uint32_t version = 3;  // 0: the headerless form
  uint8_t loopItem = 0xFF;
  uint8_t flags = 0;     // version 2 and up
  std::vector<ItemValues> items;
};
void WriteTransition(rec::Writer& w, const TransitionValues& v, uint32_t version);
void WriteItem(rec::Writer& w, const ItemValues& v, uint32_t version);
void WriteAction(rec::Writer& w, const ActionValues& v);

}  // namespace animtool
