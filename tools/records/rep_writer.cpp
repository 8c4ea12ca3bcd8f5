/*
 * Builds one replication modifier record in memory through Writer, letting the version alone
 * decide which fields follow the 8-byte header. Tolerances and convergence fields exist only in a
 * middle range of versions, so a newer record can be shorter than an older one.
 */
#include "records/rep_writer.h"

namespace rec {

std::vector<uint8_t> RepRecord(uint16_t version, const RepValues& v, size_t cut) {
  Writer w;
  w.U32(v.control).U16(version).U16(kRepEngineType);
  if (version >= 1) w.U32(v.approval);
  if (version >= 2) w.U32(v.copiesOnly);
  if (version >= 3) w.U8(v.updatePeriod);
  if (version >= 4 && version <= 6) {
    for (float f : v.positionTolerance) w.F32(f);
    for (float f : v.sightTolerance) w.F32(f);
  }
  if (version >= 5 && version <= 6) {
    w.U32(v.positionConvergence).U32(v.sightConvergence);
    w.F32(v.positionTrackingAngle).F32(v.sightTrackingAngle);
    w.F32(v.positionConvergenceAngle).F32(v.sightConvergenceAngle);
    w.U32(v.positionConvergenceMin).U32(v.positionConvergenceMax);
    w.U32(v.sightConvergenceMin).U32(v.sightConvergenceMax);
  }
  if (version >= 8) w.I32(v.sector);
  std::vector<uint8_t> bytes = w.take();
  // The cut applies to the finished record: version 7 gives 17 bytes, so cut 5 keeps 12, and a cut
  // of 17 or more gives an empty vector.
  bytes.resize(cut < bytes.size() ? bytes.size() - cut : 0);
  return bytes;
}

}  // namespace rec
