// Writer of the actions modifier's morph-kit entries: target sets, targets,
// groups, references and the expression tree, each field in its stored
// order. Version 0 and 1 kits keep each expression's weighting curve on the
// expression itself (the reader hands it to the parent); version 2 and up
// keep it on the parent's child entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record_writer.h"

namespace animtool {

constexpr uint32_t kMorphNode = 0;
constexpr uint32_t kMorphFolder = 1;
constexpr uint32_t kMorphTarget = 2;

struct MorphTargetSetValues {
  uint8_t slot = 0;
  std::vector<uint32_t> words;
  std::string name;  // 24 bytes stored
};
struct MorphTargetValues {
  uint32_t kind = 0;  // 0 vertex morph, 1 bone morph
  uint32_t index = 0;
  std::string name;  // 64 bytes stored
};
struct MorphGroupValues {
  uint16_t channel = 0;
  std::vector<uint16_t> visuals;
};
struct MorphRefValues {
  uint32_t group = 0, entry = 0, morph = 0;
};
struct MorphChildValues {
  uint32_t index = 0;          // into the kit's expressions
  std::vector<uint8_t> curve;  // a stored curve (version 2 and up); empty: none
};
struct MorphExpressionValues {
  uint32_t kind = kMorphNode;  // other values are written as they are
  std::string name;            // 64 bytes stored
  uint32_t extra = 0;          // the word after the name, version 1 and up
  std::vector<uint8_t> curve;  // own curve (versions 0 and 1); empty: none
  std::vector<MorphChildValues> children;  // node and folder
  uint32_t id = 0xFFFFFFFFu;               // node
  uint32_t targetId = 0, targetType = 0;   // target
};
struct MorphKitValues {
  uint16_t version = 2;
  std::vector<MorphTargetSetValues> sets;
  std::vector<MorphTargetValues> targets;
  std::vector<MorphGroupValues> groups;
  std::vector<MorphRefValues> refs;
  std::vector<MorphExpressionValues> expressions;
};

void WriteMorphExpression(rec::Writer& w, const MorphExpressionValues& v, uint16_t version);
void WriteMorphKit(rec::Writer& w, const MorphKitValues& v);

}  // namespace animtool
