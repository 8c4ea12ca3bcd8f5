// The sound linker record (".snl", engine type 41) and its link graph
// resource, as the engine reads them (versions 0 to 5 of the graph).
//
// Record: the common modifier header; when its version word is 0 a u32
// version; u32 graph key.
//
// Graph: u32 version v; u32 node count N; N nodes {u32 sound kind, u32 main
// key; from v 5 u32 secondary key; from v 1 u32 id; N u32 transition
// indices}; u32 transition count M; M transitions {u32 id; u16 sync mode;
// u16 marker step; u32 marker label; u32 fade-out curve key; from v 4 f32
// fade-out length; f32 fade-out start; f32 spare; from v 5 f32 return length,
// f32 release length; u32 fade-in curve key; from v 4 f32 fade-in length;
// f32 fade-in start; u32 send curve key; from v 4 f32 send length; f32 send
// start; u32 sound kind; u32 sound key; f32 sound start}; from v 3 u32 base
// graph key, and with a base: u32 base node count B, B x N u32 of table A
// (own node x base node, own-node major) and B x N u32 of table B (base node
// x own node, base-node major).
#pragma once

#include <cstdint>
#include <vector>

#include "records/record_writer.h"

namespace sndw {

struct SnlRecord {
  uint32_t control = 0xF;
  uint16_t version = 1;  // 0: a u32 version word follows
  uint32_t versionWord = 0;
  uint32_t graphKey = 0;
};

struct SnlNode {
  uint32_t kind = 2;
  uint32_t mainKey = 0;
  uint32_t secondaryKey = 0;  // version 5
  uint32_t id = 0;            // version 1
  std::vector<uint32_t> row;  // one transition index per node
};

struct SnlTransition {
  uint32_t id = 0;
  uint16_t syncMode = 0;
  uint16_t markerStep = 0;
  uint32_t markerLabel = 0;
  uint32_t fadeOutCurve = 0;
  float fadeOutLength = 0.0f;  // version 4
  float fadeOutStart = 0.0f;
  float spare = 0.0f;
  float returnLength = 0.0f;   // version 5
  float releaseLength = 0.0f;  // version 5
  uint32_t fadeInCurve = 0;
  float fadeInLength = 0.0f;  // version 4
  float fadeInStart = 0.0f;
  uint32_t sendCurve = 0;
  float sendLength = 0.0f;  // version 4
  float sendStart = 0.0f;
  uint32_t soundKind = 0;
  uint32_t soundKey = 0;
  float soundStart = 0.0f;
};

struct SnlGraph {
  uint32_t version = 5;
  std::vector<SnlNode> nodes;
  std::vector<SnlTransition> transitions;
  uint32_t baseKey = 0;  // version 3
  uint32_t baseCount = 0;
  std::vector<uint32_t> tableA;  // baseCount x nodes
  std::vector<uint32_t> tableB;
};

void WriteSnl(rec::Writer& w, const SnlRecord& v);
void WriteSnlGraph(rec::Writer& w, const SnlGraph& g);

}  // namespace sndw
