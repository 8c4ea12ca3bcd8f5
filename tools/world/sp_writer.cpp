/*
 * Writes a save-position record: header, object list, then the named lists with their transforms.
 */
#include "world/sp_writer.h"

#include <algorithm>

namespace wtool {

void WriteSp(rec::Writer& w, const SpValues& v) {
  w.U32(v.control).U16(v.headerVersion).U16(37);
  // The gates below test this version even when the header holds another number, so keep the two
  // equal.
  if (v.headerVersion == 0) w.U32(v.version);
  if (v.version >= 2) w.U32(v.tableKey);
  w.U32(static_cast<uint32_t>(v.objects.size()));
  for (const uint32_t o : v.objects) w.U32(o);
  w.U32(static_cast<uint32_t>(v.lists.size()));
  for (const SpListValues& l : v.lists) {
    if (v.version != 0) {
      std::vector<uint8_t> name(64, 0);
      // Copying at most 63 characters keeps the last byte zero.
      std::copy_n(l.name.begin(), std::min<size_t>(l.name.size(), 63), name.begin());
      w.Bytes(name);
    }
    w.U32(static_cast<uint32_t>(l.entries.size()));
    for (const SpEntryValues& e : l.entries) {
      w.U32(e.object);
      for (int m = 0; m < 2; ++m)
        for (int i = 0; i < 16; ++i) w.F32(i % 5 == 0 ? 1.0f : 0.0f);
      w.Vector3(e.position).U32(0);
    }
  }
}

}  // namespace wtool
