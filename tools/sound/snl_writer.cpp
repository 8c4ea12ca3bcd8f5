/*
 * Writes the linker record and its graph, adding fields as the graph's version rises. Counts are
 * taken from the vectors, except baseCount.
 */
#include "sound/snl_writer.h"

namespace sndw {

void WriteSnl(rec::Writer& w, const SnlRecord& v) {
  w.U32(v.control).U16(v.version).U16(41);
  if (v.version == 0) w.U32(v.versionWord);
  w.U32(v.graphKey);
}

void WriteSnlGraph(rec::Writer& w, const SnlGraph& g) {
  const uint32_t v = g.version;
  w.U32(v).U32(static_cast<uint32_t>(g.nodes.size()));
  for (const SnlNode& n : g.nodes) {
    w.U32(n.kind).U32(n.mainKey);
    if (v >= 5) w.U32(n.secondaryKey);
    if (v >= 1) w.U32(n.id);
    // The row has no count of its own, so it must hold exactly one index per node.
    for (uint32_t index : n.row) w.U32(index);
  }
  w.U32(static_cast<uint32_t>(g.transitions.size()));
  for (const SnlTransition& t : g.transitions) {
    w.U32(t.id).U16(t.syncMode).U16(t.markerStep).U32(t.markerLabel).U32(t.fadeOutCurve);
    if (v >= 4) w.F32(t.fadeOutLength);
    w.F32(t.fadeOutStart).F32(t.spare);
    if (v >= 5) w.F32(t.returnLength).F32(t.releaseLength);
    w.U32(t.fadeInCurve);
    if (v >= 4) w.F32(t.fadeInLength);
    w.F32(t.fadeInStart).U32(t.sendCurve);
    if (v >= 4) w.F32(t.sendLength);
    w.F32(t.sendStart).U32(t.soundKind).U32(t.soundKey).F32(t.soundStart);
  }
  if (v < 3) return;
  w.U32(g.baseKey);
  if (g.baseKey == 0) return;
  // Must agree with the tables: 2 base nodes and 3 own nodes need 6 words in each.
  w.U32(g.baseCount);
  for (uint32_t x : g.tableA) w.U32(x);
  for (uint32_t x : g.tableB) w.U32(x);
}

}  // namespace sndw
