/*
 * Serialises a sound bank record in the layout its version calls for. Versions up to 3 take a
 * short path of flags and 16-bit fields and return early; later ones write the start side, the
 * stop side and the positioning, with the helpers choosing which parts a condition has. Field
 * order is the format, so each version test must match the reader.
 */
#include "sound/snk_writer.h"

namespace sndw {

namespace {

void Trigger(rec::Writer& w, const SnkTrigger& t) {
  // Cut to 63 characters to leave room for a NUL in the 64-byte field.
  w.U32(t.listKey).Chars(t.procedure.substr(0, 63), 64).U32(t.objectKey).U32(t.rank);
  for (uint32_t word : t.words) w.U32(word);
  for (int i = 0; i < 5; ++i) w.F32(0.0f);
  for (int i = 0; i < 5; ++i) w.U32(0);
  for (int i = 0; i < 15; ++i) w.F32(0.0f);
}

// Kinds other than 1, 2 and 7 store nothing.
void Condition(rec::Writer& w, const SnkCondition& c) {
  if (c.kind == 1) w.U32(c.parameter).U32(c.source);
  if (c.kind == 7) w.U32(c.parameter);
  if (c.kind == 2) Trigger(w, c.condition);
}

// From version 8 a presence byte replaces the trigger when there is none; before that a default
// one fills its place.
void OptionalTrigger(rec::Writer& w, uint32_t version, const SnkCondition& c) {
  if (version >= 8) {
    w.U8(c.hasTrigger ? 1 : 0);
    if (c.hasTrigger) Trigger(w, c.trigger);
  } else {
    Trigger(w, c.hasTrigger ? c.trigger : SnkTrigger{});
  }
}

}  // namespace

void WriteSnk(rec::Writer& w, const SnkValues& v) {
  // A version too large for 16 bits is stored as 0 here and follows in full: 0x10000 gives 0, then
  // the u32.
  w.U32(v.control).U16(static_cast<uint16_t>(v.version < 0x10000 ? v.version : 0)).U16(22);
  if (v.version >= 0x10000) w.U32(v.version);
  if (v.version <= 3) {
    uint32_t flags = 0;
    if (v.start.kind == 1) flags |= 0x1;
    if (v.start.negate) flags |= 0x2;
    if (v.stop.kind == 1) flags |= 0x4;
    if (v.stop.negate) flags |= 0x8;
    if (v.positionMode == 1) flags |= 0x10;
    w.U32(flags)
        .U16(static_cast<uint16_t>(v.start.source))
        .U16(static_cast<uint16_t>(v.start.parameter))
        .U16(static_cast<uint16_t>(v.stop.source))
        .U16(static_cast<uint16_t>(v.stop.parameter))
        .U16(static_cast<uint16_t>(v.positionSource));
    w.U32(v.tableKey).U32(v.soundKey).U32(v.soundKind);
    return;
  }
  w.U32(v.tableKey).U32(v.soundKey).U32(v.soundKind);
  // One byte per field from the lowest: kind 1 with negate 1 gives 0x0101. The cast keeps a
  // retrigger of 128 or more from overflowing a signed int.
  w.U32(v.start.kind | v.start.negate << 8 | v.start.repeatMode << 16 | static_cast<uint32_t>(v.start.retrigger) << 24);
  if (v.start.kind == 0 && v.version >= 8) return;
  Condition(w, v.start);
  OptionalTrigger(w, v.version, v.start);
  w.F32(v.start.delay).U16(v.maxPlayCount).U16(v.stopMaxCount);
  w.U32(v.stop.kind | v.stop.negate << 8 | v.stop.repeatMode << 16);
  Condition(w, v.stop);
  OptionalTrigger(w, v.version, v.stop);
  w.F32(v.stop.delay);
  if (v.version < 12)
    w.U32(v.positionMode);
  else
    w.U16(v.positionMode).U16(v.positionFlags);
  w.U32(v.positionSource).U32(v.positionBone);
  if (v.version >= 5) w.U32(v.maxSimultaneous);
  if (v.version < 6) return;
  if (v.positionMode >= 3 && v.positionMode <= 5) {
    w.U32(static_cast<uint32_t>(v.sources.size()));
    // The count follows sources; missing values are written as 0.
    for (size_t i = 0; i < v.sources.size(); ++i) w.U32(v.sources[i]).U32(i < v.values.size() ? v.values[i] : 0);
  } else if (v.positionMode == 6) {
    w.U32(static_cast<uint32_t>(v.groups.size()));
    for (const SnkGroup& g : v.groups) {
      w.U32(g.channel).U32(static_cast<uint32_t>(g.sources.size()));
      for (size_t i = 0; i < g.sources.size(); ++i) w.U32(g.sources[i]).U32(i < g.weights.size() ? g.weights[i] : 0);
    }
  } else {
    w.U32(0);
  }
}

}  // namespace sndw
