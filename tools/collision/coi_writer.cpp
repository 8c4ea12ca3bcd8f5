/*
 * Writes collision-map and game-material values field by field into a record writer. The order of
 * the calls is the stored layout, and the version decides which fields exist. Versions and
 * material order are taken as the caller gives them.
 */
#include "collision/coi_writer.h"

namespace coltool {

void WriteCoi(rec::Writer& w, const CoiValues& v) {
  w.U32(v.control).U16(v.version).U16(20);
  w.U32(0);  // reserved
  w.U32(v.geometryKey);
  if (v.version >= 25) {
    w.U32(v.capsule ? 1 : 0);
    if (v.capsule) {
      w.F32(v.radius).F32(v.height).Vector3(v.centre);
      w.U32(v.capsuleIds[0]).U32(v.capsuleIds[1]);
    }
  }
  if (v.version >= 26) w.U32(0, rec::kModeNotIn23);  // reserved
  w.U32(v.primaryKey);
  if (v.version >= 3) w.U32(v.secondaryKey);
  if (v.version >= 2) w.U16(v.type).U16(v.secondType);
  if (v.version < 4) return;
  // The given bytes replace the whole tail below, so they must have been made for this same
  // version, as WriteNavBlock does with its version argument.
  if (!v.navBlock.empty()) {
    w.Bytes(v.navBlock);
    return;
  }
  if (v.version > 15) w.U32(0xFFFFFFFF);  // navigation value: none
  w.U16(0);                               // layer count
  if (v.version > 17) w.U32(0);
  if (v.version > 13) w.U16(0);  // zone count
  if (v.version > 23) w.U16(0);  // no routing table
}

void WriteGameMaterialLibrary(rec::Writer& w, const std::vector<GameMaterialValues>& materials, uint32_t version) {
  w.U32(static_cast<uint32_t>(materials.size())).U32(version);
  for (const GameMaterialValues& m : materials) {
    // The fields up to the words take 84 bytes, the name 64 and the last two words 8.
    w.U32(m.id).F32(m.factorA).F32(m.factorB).F32(0).F32(0);
    w.U32(m.sound).U32(m.param1).U32(m.param2).U32(m.flags).U32(0);
    for (float f : m.factors) w.F32(f);
    w.Vector3(m.vector);
    for (uint32_t word : m.words) w.U32(word);
    w.Chars(m.name, 64, rec::kModeNotIn23).U32(0, rec::kModeNotIn23).U32(0, rec::kModeNotIn23);
  }
}

}  // namespace coltool
