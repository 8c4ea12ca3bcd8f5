/*
 * Appends the stored fields of actions records to a record writer, with the data version deciding
 * which fields exist and how wide they are. WriteAction writes a header, then passes its version
 * through WriteItem to WriteTransition, so all three levels stay in one format.
 */
#include "anim/act_writers.h"

#include <cmath>

#include "anim/anim_writers.h"

namespace animtool {

void WriteAci(rec::Writer& w, const AciValues& v) {
  WriteModifierHeader(w, v.control, v.version, kActEngineType);
  w.U32(v.kitKey);
  if (v.version >= 1) w.U32(v.morphKitKey);
  w.U32(v.skeletonRank);
}

std::vector<bfw::Ref> KitRefs(const std::vector<uint32_t>& actions, uint32_t count) {
  std::vector<bfw::Ref> refs(count);
  // Slots beyond the end of actions keep a default reference, and actions beyond count are
  // dropped.
  for (uint32_t i = 0; i < count && i < actions.size(); ++i) refs[i].key = actions[i];
  return refs;
}

void WriteTransition(rec::Writer& w, const TransitionValues& v, uint32_t version) {
  w.U16(static_cast<uint16_t>(v.target)).U16(static_cast<uint16_t>(v.via)).U8(v.blend).U8(v.flags);
  if (version == 0) w.U16(static_cast<uint16_t>(v.extra));
}

void WriteItem(rec::Writer& w, const ItemValues& v, uint32_t version) {
  w.U32(v.listKey).U16(static_cast<uint16_t>(v.transitions.size()));
  for (const TransitionValues& t : v.transitions) WriteTransition(w, t, version);
  w.U16(v.custom).U8(v.repeat).U8(v.blend);
  // Version 0 keeps hundredths in one byte: 0.5 is stored as 50, and 2.55 is the largest value
  // that fits.
  if (version == 0)
    w.U8(static_cast<uint8_t>(std::lround(v.frequency * 100.0f))).U8(v.magicBox);
  else
    w.U8(v.magicBox).F32(v.frequency);
}

void WriteAction(rec::Writer& w, const ActionValues& v) {
  const auto count = static_cast<uint8_t>(v.items.size());
  if (v.version == 0) {
    w.U8(v.loopItem).U8(count).U16(0);
  } else {
    w.U8(0xC0).U8(0xDE).U32(v.version).U8(v.loopItem).U8(count);
    if (v.version >= 2) w.U8(v.flags);
    if (v.version >= 3) w.U32(0, rec::kModeNotIn23);
  }
  for (const ItemValues& item : v.items) WriteItem(w, item, v.version);
}

}  // namespace animtool
