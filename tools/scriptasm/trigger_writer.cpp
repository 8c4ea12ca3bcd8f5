/*
 * Writes a trigger so that the call order is the layout: 76 signal bytes (4+64+4+4), then 120
 * stock bytes.
 */
#include "scriptasm/trigger_writer.h"

namespace scrasm {

void WriteTrigger(rec::Writer& w, const TriggerValues& t) {
  w.U32(t.procListKey).Chars(t.procName, 64).U32(t.objectKey).U32(t.rank);
  for (uint32_t v : t.words) w.U32(v);
  for (float v : t.floats) w.F32(v);
  for (uint32_t v : t.objects) w.U32(v);
  for (float v : t.reals) w.F32(v);
}

}  // namespace scrasm
