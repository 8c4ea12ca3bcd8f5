/*
 * Serialises a morph kit into a record writer in one forward pass, so the order of the calls is
 * the stored layout. WriteMorphKit puts out the counted lists, then the kinds of the expressions
 * as a block, then passes each body to WriteMorphExpression. The kit's version goes along with
 * that call because it decides where the curves are written.
 */
#include "anim/morph_kit_writer.h"

namespace animtool {

namespace {

// An empty curve becomes a zero flag with nothing after it. The flag takes four bytes on a
// target's own curve and one byte elsewhere.
void FlaggedCurve(rec::Writer& w, const std::vector<uint8_t>& curve, bool wordFlag) {
  if (wordFlag)
    w.U32(curve.empty() ? 0 : 1);
  else
    w.U8(curve.empty() ? 0 : 1);
  if (!curve.empty()) w.Bytes(curve);
}

}  // namespace

void WriteMorphExpression(rec::Writer& w, const MorphExpressionValues& v, uint16_t version) {
  w.Chars(v.name, 64, rec::kModeNotIn3);
  if (version != 0) w.U32(v.extra, rec::kModeNotIn23);
  if (v.kind == kMorphTarget) {
    w.U32(v.targetId).U32(v.targetType);
    if (version < 2) FlaggedCurve(w, v.curve, true);
    return;
  }
  if (version < 2) FlaggedCurve(w, v.curve, false);
  w.U32(static_cast<uint32_t>(v.children.size()));
  for (const MorphChildValues& c : v.children) {
    w.U32(c.index);
    if (version > 1) FlaggedCurve(w, c.curve, false);
  }
  if (v.kind == kMorphNode) w.U32(v.id);
}

void WriteMorphKit(rec::Writer& w, const MorphKitValues& v) {
  w.U16(v.version);
  w.U8(static_cast<uint8_t>(v.sets.size()));
  for (const MorphTargetSetValues& s : v.sets) {
    w.U8(s.slot).U32(static_cast<uint32_t>(s.words.size()));
    for (uint32_t word : s.words) w.U32(word);
    w.Chars(s.name, 24, rec::kModeNotIn3);
  }
  w.U32(static_cast<uint32_t>(v.targets.size()));
  for (const MorphTargetValues& t : v.targets) w.U32(t.kind).U32(t.index).Chars(t.name, 64, rec::kModeNotIn3);
  w.U32(static_cast<uint32_t>(v.groups.size()));
  for (const MorphGroupValues& g : v.groups) {
    w.U16(g.channel).U32(static_cast<uint32_t>(g.visuals.size()));
    for (uint16_t id : g.visuals) w.U16(id);
  }
  w.U32(static_cast<uint32_t>(v.refs.size()));
  for (const MorphRefValues& r : v.refs) w.U32(r.group).U32(r.entry).U32(r.morph);
  w.U32(static_cast<uint32_t>(v.expressions.size()));
  // Kinds 0, 7, 2 give three kind words but a single body, since the loop below stops at 7.
  for (const MorphExpressionValues& e : v.expressions) w.U32(e.kind);
  for (const MorphExpressionValues& e : v.expressions) {
    // A kind the reader does not know ends the kit.
    if (e.kind > kMorphTarget) break;
    WriteMorphExpression(w, e, v.version);
  }
}

}  // namespace animtool
